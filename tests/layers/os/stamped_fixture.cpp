// A program whose only purpose is to carry a stamped file version for the reader's tests.
int main()
{
    return 0;
}
