/*
 * The entry point hands all start-up work to startup::run.
 */
#include "startup/startup.h"

int main() { orvalen::startup::run(); }
