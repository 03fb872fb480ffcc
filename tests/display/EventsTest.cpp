/*
 * Fills SDL's event queue by hand and checks that one Poll empties it and that a quit event,
 * unlike key, button or motion events, sets a flag that stays set.
 */
#include "display/Events.h"
#include "display/Screen.h"
#include "support/HeadlessSDL.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(EventsTest, OnePollTakesEveryPendingEventAndOnlyQuitEndsTheLoop)
{
    UseHeadlessSDL();
    CScreen screen;
    screen.Init("test", 4, 4);
    // Opening the screen can queue events of its own; pumping gathers them first so that the flush
    // drops them too.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    auto push = [](Uint32 type) {
        SDL_Event event{};
        event.type = type;
        // SDL copies the event into its queue, so a local one will do.
        SDL_PushEvent(&event);
    };
    CEvents events;
    push(SDL_KEYDOWN);
    push(SDL_MOUSEBUTTONDOWN);
    events.Poll();
    EXPECT_FALSE(events.IsQuit());

    // A quit behind a burst of motion is seen by the same poll.
    for (int i = 0; i < 1000; ++i)
        push(SDL_MOUSEMOTION);
    push(SDL_QUIT);
    events.Poll();
    EXPECT_TRUE(events.IsQuit());
    SDL_Event left;
    // Peeking neither pumps nor removes events.
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0) << "events left in the queue";
    events.Poll();  // the flag is never reset
    EXPECT_TRUE(events.IsQuit());
    screen.Close();
}

}  // namespace
