/*
 * Gives the abstract backend's virtual destructor its one definition here.
 */
#include "platform/display/DisplayBackend.h"

DisplayBackend::~DisplayBackend() = default;
