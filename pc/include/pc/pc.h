// The emulated PC as the programs see it: one include for every platform service.
//
// The programs are DOS programs; these free functions stand for the services they
// call (I/O ports, interrupt vectors, INT 10h, INT 16h, INT 33h, INT 21h) so that
// program code reads like the DOS original. Nothing here knows a program.
#pragma once

#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/ports.h"
#include "pc/video.h"
