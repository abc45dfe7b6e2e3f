/*
 * Hands control to the shell; its result becomes the process exit status.
 */
#include "shell/lib.h"

int main() { return voxantra::run(voxantra::default_hooks()); }
