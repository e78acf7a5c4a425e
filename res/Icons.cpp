#include "res/Resources.h"

// Drawn for this program; 16 colours at most.
namespace res {

/* XPM */
const char* const kIcon128[] = {
    "16 16 8 1",        ". c None",         "k c #000000",      "g c #808080",
    "d c #404040",      "b c #000080",      "r c #FF0000",      "y c #FFFF00",
    "w c #FFFFFF",      "................", "................", ".....kkkkkk.....",
    ".....kwwwwk.....", ".....kyyyyk.....", ".....kkkkkk.....", ".kkkkkkkkkkkkkk.",
    ".kggggggggggggk.", ".kgkkkkkggggggk.", ".kgkbbbkggrrrgk.", ".kgkbbbkggrrrgk.",
    ".kgkkkkkggggggk.", ".kggggggggggggk.", ".kkkkkkkkkkkkkk.", ".dddddddddddddd.",
    "................"};

/* XPM */
const char* const kIcon149[] = {"32 32 9 1",
                                ". c None",
                                "k c #000000",
                                "s c #C0C0C0",
                                "g c #808080",
                                "d c #404040",
                                "b c #0000FF",
                                "r c #FF0000",
                                "G c #00FF00",
                                "y c #FFFF00",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "..kkkkkkkkkk........kkkkkkkkkk..",
                                "..kssssssssk........kssssssssk..",
                                "..ksbbbbbbsk........kskkkkkksk..",
                                "..ksbbbbbbsk.r..r.r.kskggggksk..",
                                "..kssssssssk........kskgyygksk..",
                                "..ksbbbbbbskkkkkkkkkkskgyygksk..",
                                "..ksbbbbbbskkkkkkkkkkskgyygksk..",
                                "..kssssssssk........kskgyygksk..",
                                "..ksbbbbbbsk..G..G.Gkskggggksk..",
                                "..ksbbbbbbsk........kskkkkkksk..",
                                "..kssssssssk........kssssssssk..",
                                "..kkkkkkkkkk........kkkkkkkkkk..",
                                "................................",
                                "..dddddddddddddddddddddddddddd..",
                                "..dddddddddddddddddddddddddddd..",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................",
                                "................................"};

}  // namespace res
