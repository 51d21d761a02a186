/*
 * Copies seven setup fields between an Application and a SetupChoices, one by one in each
 * direction, so a new choice has to be added to both functions.
 */
#include "app/application_choices.h"

#include "app/application.h"

namespace app {

SetupChoices ChoicesOf(const Application& application) {
    SetupChoices c;
    c.soundDevice = application.soundDevice;
    c.mixRate = application.mixRate;
    c.soundFlags = application.soundFlags;
    c.deviceType = application.deviceType;
    c.vertexProcessing = application.vertexProcessing;
    c.lowQuality = application.lowQuality;
    c.culling = application.culling;
    return c;
}

// Plain assignments: InitD3D and InitSound read the device and sound fields when they run, so
// store the choices before them.
void StoreChoices(Application& application, const SetupChoices& choices) {
    application.soundDevice = choices.soundDevice;
    application.mixRate = choices.mixRate;
    application.soundFlags = choices.soundFlags;
    application.deviceType = choices.deviceType;
    application.vertexProcessing = choices.vertexProcessing;
    application.lowQuality = choices.lowQuality;
    application.culling = choices.culling;
}

}  // namespace app
