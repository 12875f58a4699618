// A user record with every field the program reads set to a value of its
// own, shared by the writer's and the reader's tests.
#pragma once

#include "mkboard/boardwriter.h"

namespace kavel::board {

inline User FullUser() {
  User u;
  u.name = "JOE SMITH";
  u.altName = "Dark Phoenix";
  u.birthDate = "07/04/76";
  u.sex = 'M';
  u.xcode = 3;
  u.flags1 = 0x34;
  u.flags2 = 0x02;
  u.sl = 255;
  u.rflags[0] = 0x81;
  u.rflags[1] = 0x42;
  u.rflags[2] = 0x01;
  u.eflags[0] = 0x02;
  u.eflags[3] = 0x84;
  u.fflags[1] = 0x10;
  u.fflags[2] = 0x20;
  u.posts = 0xFEDC;
  u.uploads = 0x0102;
  u.downloads = 0xA0B0;
  u.uploadK = -2;
  u.downloadK = 0x12345678;
  u.timeOn = -70000;
  u.calls = 65535;
  u.tvalue = -300;
  return u;
}

}  // namespace kavel::board
