// The entry of a floor's link check: the floor's whole library is linked
// against the floors below it, and an undefined symbol fails the build.
int main() { return 0; }
