// The program that owns the test programs' precompiled header
// (cmake/BomTesting.cmake); it does nothing.
int main() { return 0; }
