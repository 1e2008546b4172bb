// What a tool that starts many doors at once (kistron-web, kistron-listen)
// does so that `count` of them can run: each door takes an instance name of
// its own, 100 unless told, so beyond that the doors are told through
// KISTRON_INSTANCES (a value the sysop set stands).
#pragma once

void allow_doors(int count);
