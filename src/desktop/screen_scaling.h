#pragma once

// Makes the window scale as a whole with the screen's scale factor, 125 % and 150 % included,
// so that its texts and the geometry they sit in grow together. Must run before the application
// object exists.
void enable_screen_scaling();
