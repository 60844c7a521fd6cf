// Ondrelle: plays the music and draws the production in step with it until a key is pressed.
#include "main/driver.h"
#include "platform/platform.h"

int main() { return driver_run(platform_sdl(), productionScenes, productionSceneCount); }
