#include "app/ZEPRA.h"

int main(int argc, char** argv) { return zepra::RunZepra(argc, argv); }
