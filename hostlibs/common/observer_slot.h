/* hostlibs/common/observer_slot.h - a library's one observer, read on every call without a lock. */
#ifndef HOSTLIBS_COMMON_OBSERVER_SLOT_H
#define HOSTLIBS_COMMON_OBSERVER_SLOT_H

#include "common/platform.h"

namespace hostlib {

/*
 * The observer (a function and its context) is read by every call of the
 * library on every thread and set only now and then, so it is read without
 * a lock: a sequence number, odd while a Set is under way, tells a reader
 * whether the pair it read belongs together, else it reads again. Every
 * field is accessed atomically. As with a lock, a call that read the
 * observer just before a Set may still tell the old one.
 */
template <typename Observer> class ObserverSlot {
public:
    void Set(Observer observe, void *pContext) {
        Guard guard(m_writer);
        uint32_t nSeq = m_nSeq;
        __atomic_store_n(&m_nSeq, nSeq + 1, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_RELEASE);
        __atomic_store_n(&m_observe, observe, __ATOMIC_RELAXED);
        __atomic_store_n(&m_pContext, pContext, __ATOMIC_RELAXED);
        __atomic_store_n(&m_nSeq, nSeq + 2, __ATOMIC_RELEASE);
    }

    /* The observer and its context as one Set left them; null when there is none. */
    Observer Get(void **ppContext) const {
        for (;;) {
            uint32_t nSeq = __atomic_load_n(&m_nSeq, __ATOMIC_ACQUIRE);
            Observer observe = __atomic_load_n(&m_observe, __ATOMIC_RELAXED);
            void *pContext = __atomic_load_n(&m_pContext, __ATOMIC_RELAXED);
            __atomic_thread_fence(__ATOMIC_ACQUIRE);
            if ((nSeq & 1) == 0 && __atomic_load_n(&m_nSeq, __ATOMIC_RELAXED) == nSeq) {
                *ppContext = pContext;
                return observe;
            }
        }
    }

    /*
     * Tells the observer, if there is one, of the Event made of fields. Every
     * call of the library comes here and almost none has an observer, so the
     * common path only reads the function; the event and the context, whose
     * addresses go to the observer, live in a function of their own, and the
     * library's calls keep frames without an address-taken local (and so
     * without a stack-protector check). The call itself is placed after the
     * library call's return, so that the common path stays short.
     */
    template <typename Event, typename... Fields> void Tell(Fields... fields) const {
        if (__builtin_expect(__atomic_load_n(&m_observe, __ATOMIC_RELAXED) != nullptr, 0))
            TellObserver<Event>(fields...);
    }

private:
    template <typename Event, typename... Fields>
    __attribute__((noinline)) void TellObserver(Fields... fields) const {
        const Event event{fields...};
        void *pContext;
        if (Observer observe = Get(&pContext))
            observe(pContext, &event);
    }

    Lock m_writer; /* one Set at a time */
    uint32_t m_nSeq = 0;
    Observer m_observe = nullptr;
    void *m_pContext = nullptr;
};

} // namespace hostlib

#endif
