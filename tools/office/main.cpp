// talvorin-office: the back office.
int main() { return 0; }
