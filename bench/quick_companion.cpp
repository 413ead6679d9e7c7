// Stands in for the companion during a measurement: ends at once, so that
// the only work left running after a launch is the interpreter's.
int main()
{
    return 0;
}
