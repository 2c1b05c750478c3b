#include "app/entry.hpp"

int main(int argc, char** argv) { return nimbalo::app_main(argc, argv); }
