// tovrelle: the clipboard queue. Everything happens in runTovrelle().
#include "app/application/TovrelleApplication.h"

int main(int argc, char** argv) {
    return runTovrelle(argc, argv);
}
