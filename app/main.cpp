#include "app/Pictavo.h"

int main()
{
    Pictavo application;
    application.Run();
    return 0;
}
