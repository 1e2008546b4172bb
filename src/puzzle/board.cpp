#include "puzzle/board.h"

Board board;
