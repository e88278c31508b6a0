// The door of a drive that a disc program holds. The program listens on a
// Unix socket of the abstract namespace named after the drive's disc folder;
// opening the door connects to it and asks for the eject, which the program
// answers with its eject dialog. Only processes of the same user are heard,
// on both ends. A drive nobody listens for gets the real door.
#pragma once

#include <string>

namespace trimora::platform {

// The socket's name (without the leading NUL of the abstract namespace).
std::string DoorSocketName(const std::string& discFolder);

// Starts holding the drive of discFolder: a listening, non-blocking socket,
// close-on-exec. -1 when another process holds it already or the socket
// cannot be made.
int HoldDoor(const std::string& discFolder);

// Takes one waiting connection of the socket HoldDoor gave. True when it came
// from a process of this user and asked for the eject; it is then answered.
bool TakeEjectRequest(int heldFd);

// Asks the program holding the drive of discFolder to eject its disc. True
// when such a program, of this user, took the request.
bool RingDoor(const std::string& discFolder);

}  // namespace trimora::platform
