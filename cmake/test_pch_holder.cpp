// Compiled only to produce the test executables' shared precompiled header.
