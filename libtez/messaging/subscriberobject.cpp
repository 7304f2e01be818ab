/*
 * The component becomes the QObject parent, which deletes this object along with itself.
 */
#include "subscriberobject.h"

SubscriberObject::SubscriberObject(QObject *component) : QObject(component) { }
