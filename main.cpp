// Vellaro: cheque printing for Hong Kong banks.
//
// Until the windows exist the program opens (creating when new) the database
// of its data folder and reports what it found.
#include <cstdio>

int main() {
    std::printf("Vellaro: nothing to show yet\n");
    return 0;
}
