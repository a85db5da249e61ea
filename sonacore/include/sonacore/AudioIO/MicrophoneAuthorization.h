#pragma once
// Whether this program may capture from input devices. A desktop sound server grants
// access to every client it accepts; a server that refuses the connection for access
// reasons means denied.

namespace sonacore {

enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

} // namespace sonacore
