extern "C" {
// Declared by hand without a header, so linkage and signature must match the C library's.
int abs(int);
}

int ValueD() { return abs(-4); }
