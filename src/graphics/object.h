// The common base of the program's long-lived objects (the Application,
// pictures and fonts): no data, only a virtual destructor, so that the
// teardown can delete any of them through one pointer type.
#pragma once

namespace graphics {

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;
};

}  // namespace graphics
