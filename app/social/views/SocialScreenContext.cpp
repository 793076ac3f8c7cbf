/*
 * Holds the process's one set of screen services in a lazily made object that C++ and QML share;
 * install swaps the set, then emits changed.
 */
#include "social/views/SocialScreenContext.h"

#include <QJSEngine>

SocialScreenContext *SocialScreenContext::instance()
{
    static SocialScreenContext *context = new SocialScreenContext();
    return context;
}

SocialScreenContext *SocialScreenContext::create(QQmlEngine *, QJSEngine *)
{
    SocialScreenContext *context = instance();
    // Without this the engine would own the singleton and delete it on teardown.
    QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

void SocialScreenContext::install(SocialScreenServices services)
{
    SocialScreenContext *context = instance();
    context->m_services = std::move(services);
    Q_EMIT context->changed();
}

const SocialScreenServices &SocialScreenContext::services()
{
    return instance()->m_services;
}

#include "moc_SocialScreenContext.cpp"
