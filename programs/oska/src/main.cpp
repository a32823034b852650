#include "OSKA_main.h"

int main() { OSKA_main(); }
