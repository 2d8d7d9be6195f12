// An empty program that carries one of the project's own version resources.
int main()
{
    return 0;
}
