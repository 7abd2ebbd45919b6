// Placeholder entry until the platform main loop lands.
int main() { return 0; }
