// Process entry of the player terminal.
#include "app/RouletteClient.h"

int main() {
    return rtapp::TerminalMain();
}
