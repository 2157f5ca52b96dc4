// g4key: one key from the platform's keyboard (terminal or test script).
#include "toolkit/g4key.h"

#include "platform/keys.h"
#include "platform/video.h"

int g4key() {
    plat_refresh();
    return plat_read_key();
}

int g4alt_key(int ch) {
    return plat_alt_key(ch);
}
