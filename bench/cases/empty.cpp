// Nothing: the start-up time of a process.
int main() { return 0; }
