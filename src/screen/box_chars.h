// The PC-98's NEC row 12 box-drawing characters (Shift-JIS, two cells each),
// as string pieces for the frames of the title screen and the popup.
#pragma once

#define BOX_TL "\x86\xB1"
#define BOX_TR "\x86\xB5"
#define BOX_BL "\x86\xB9"
#define BOX_BR "\x86\xBD"
#define BOX_H "\x86\xA3"
#define BOX_V "\x86\xA5"
#define BOX_H9 BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H BOX_H
#define BOX_H27 BOX_H9 BOX_H9 BOX_H9
