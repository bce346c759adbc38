// The compiler's sources built into the test program (the tool itself is a separate program).
#include "tools/zsc/unity_build.inc"
