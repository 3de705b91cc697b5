/*
 * Entry point: hands the arguments to RunZepra and returns its code.
 */
#include "app/ZepraApp.h"

int main(int argc, char** argv) { return zepra::RunZepra(argc, argv); }
