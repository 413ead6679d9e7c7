// Built without static linking, so that it needs the compiler's runtime DLLs:
// the import check must find them here. It is read, never run.
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::string name = argc > 0 ? argv[0] : "";
    std::cout << name << '\n';
}
