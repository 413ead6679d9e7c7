// Does nothing: the cost of starting and ending any process at all.
int main()
{
    return 0;
}
