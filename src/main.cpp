// Host entry: host options (which device stands behind which COM port, and the like), then the
// program itself, run as a DOS process on the emulated PC with its own argument vector.
int main() { return 0; }
