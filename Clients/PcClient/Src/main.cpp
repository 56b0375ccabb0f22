/*
 * Hands the arguments to ClientMain and returns its result as exit code.
 */
#include "ClientMain.h"

int main(int argc, char** argv)
{
    return ClientMain(argc, argv);
}
