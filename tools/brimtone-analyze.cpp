// brimtone-analyze: placeholder until the decoder lands.
int main() { return 0; }
