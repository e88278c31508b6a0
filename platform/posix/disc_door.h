// The door of a drive that a disc program holds. The program listens on a
// Unix socket named after the drive's disc folder, in a folder that only its
// user can enter and write: $XDG_RUNTIME_DIR/trimora ($XDG_STATE_HOME/trimora,
// XDG_STATE_HOME defaulting to HOME/.local/state, when XDG_RUNTIME_DIR is not
// set; none for a user without a home, platform/user_folders.h), made with
// mode 0700 and used only while it is a folder of this user that nobody else
// may enter. Opening the door connects to the socket and asks for the eject,
// which the program answers with its eject dialog. Only processes of the same
// user are heard, on both ends. A drive nobody listens for gets the real door;
// the socket a killed program left is taken over by the next one.
// The socket that keeps one disc program per role lives in the same folder.
#pragma once

#include <string>

namespace trimora::platform {

// The folder of the disc programs' sockets, made when missing; "" (*why
// says why, in words for the operator) when it cannot be made or is not a
// folder of this user's own that nobody else may enter.
std::string DiscSocketFolder(std::string* why);

// The path of the socket of the drive of discFolder; "" (*why says why) when
// the folder of the sockets cannot be made or is not this user's own.
std::string DoorSocketPath(const std::string& discFolder, std::string* why = nullptr);

// Starts holding the drive of discFolder: a listening, non-blocking socket,
// close-on-exec. -1 when another program holds it already or the socket
// cannot be made; *why then says which, in words for the operator.
int HoldDoor(const std::string& discFolder, std::string* why = nullptr);

// Takes one waiting connection of the socket HoldDoor gave. True when it came
// from a process of this user and asked for the eject; it is then answered.
bool TakeEjectRequest(int heldFd);

// Asks the program holding the drive of discFolder to eject its disc. True
// when such a program, of this user, took the request.
bool RingDoor(const std::string& discFolder);

}  // namespace trimora::platform
