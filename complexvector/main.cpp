// The complexvector program: the class module linked with an entry point
// that does nothing. The classes are there for other code to use.
int main() { return 0; }
