/*
 * Holds the Help page's reference as a constant table of parameter and explanation pairs in
 * display order, handed out through HelpRows(). Positions in the array are the row numbers used
 * elsewhere: FieldHelp entries name rows by index, and kHeadings treats rows 0, 2, 18, 24, 31, 33,
 * 37, 41 and 43 as section headings. Inserting or removing a row therefore shifts every one of
 * those references. An explanation may run on into the next row, as the closing note does across
 * rows 45 and 46.
 */
#include "core/screen/HelpRows.h"

namespace zepra {
namespace {

// Cells that look empty hold one space: the texts are shown exactly as they stand.
constexpr HelpRow kHelpRows[] = {
    {"【Home:】", "Main Window："},
    {" ", " "},
    {"【Controller Setup:】", "Controller Setup："},
    {"Imax(A):", "The largest current(input) value."},
    {"Ic max(%):", "Continuous running current(input) is Imax*Ic max(%)."},
    {"Ic runtime(s):", "The maximum current duration."},
    {"Ip max(A):", "The largest current(output) value."},
    {"V-L alarm:", "Value of low-voltage alarm."},
    {"V-L shutdown:", "Value of low-voltage shutdown."},
    {"V-H shutdown:", "Value of high-voltage shutdown."},
    {"+Nmax(rpm)", "Forward speed of the largest value."},
    {"-Nmax(rpm):", "Reverse speed of the largest value."},
    {"Speed-I(%):", "Speed I parameters adjustment coefficient for percentage."},
    {"Speed-P(%):", "Speed P parameters adjustment coefficient for percentage."},
    {"Current-I(%):", "Current I parameters adjustment coefficient for percentage."},
    {"Current-P(%):", "Current P parameters adjustment coefficient for percentage."},
    {"I feedback(A):", "Energy feedback current value."},
    {" ", " "},
    {"【Motor Setup:】", "Motor/Contactor Setup："},
    {"Pole pairs:", "The number of motor pole pairs."},
    {"Motor off(℃):", "temperature of shutdown."},
    {"DC master(V):", "Master DC contactor control voltage."},
    {"DC assist(V):", "Auxiliary DC contactor control voltage."},
    {" ", " "},
    {"【Acceler Setup:】", "Accelerator Setup："},
    {"Linearity adjust:", "Linearity adjust set."},
    {"Index adjust:", "Index adjust set."},
    {"Initial(mV):", "Initial voltage value of accelerator."},
    {"Final(mV):", "Final voltage value of accelerator."},
    {"Threshold:", "Threshold value of accelerator."},
    {" ", " "},
    {"【Revise Setup:】", "Current/Voltage modify：(inside setup)"},
    {" ", " "},
    {"【Vehicle Setup:】", "Vehicle Setup："},
    {"Wheel diameter(cm):", "Wheel diameter value."},
    {"Gear ratio:", "Gear ratio value."},
    {" ", " "},
    {"【Table:】", "Record data："},
    {" ", "[Sampling(s)]: time。[BEGIN]: Begin Record"},
    {" ", "[STOP]: interrupt。[SAVE-DATA]: Save Record。"},
    {" ", "[LOAD-DATA]: Load Record "},
    {"【Chart:】", "Draw curve."},
    {" ", " "},
    {"【Exit:】", "Program exit"},
    {" ", " "},
    {"Note：", "1. [COM1] default，change from right arrowhead。2. No setup"},
    {" ", " in motor rotate. 3. start-up after setup."},
};

}  // namespace

// The span covers the whole static array and stays valid for the life of the program. Callers
// index it by row number, so they check that a row is below its size of 47 first.
std::span<const HelpRow> HelpRows() { return kHelpRows; }

}  // namespace zepra
