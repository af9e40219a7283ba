/* A model of the sleeping and waking protocol of src/sieve/sleep_wake.cpp,
 * for Spin: every interleaving of its steps, each atomic step of the code one
 * step here, and the kernel's futex as FUTEX_WAIT and FUTEX_WAKE promise it.
 * A thread left asleep once every other has ended is a lost wake-up, which
 * Spin reports as an invalid end state. The model is sequentially consistent:
 * the memory orders are left to ThreadSanitizer and the unit test.
 *
 * Three uses, as the program makes them, run side by side on words of their
 * own: a store that opens a gate two threads sleep at (the pass's `open`);
 * writers that each wait for their turn on a count and raise it by one when
 * done (the listing's `written`); and a reader that sleeps until news comes
 * from two adders (the pass's `news`).
 *
 * spin -a [-DGATE | -DTURNS] [-DLOST_WAKE] sleep_wake.pml && cc -o pan pan.c && ./pan
 * LOST_WAKE builds store_and_wake and add_and_wake as a load of the bit and
 * then a store, which loses a wake-up: each check must fail then. */

#define SLEEPING 128
#define VALUE 127
#define WORDS 3
#define THREADS 3

byte word[WORDS];
bool asleep[THREADS];  /* inside FUTEX_WAIT */

/* FUTEX_WAIT: sleeps if the word still holds `expected`, checked and begun
 * as one step; returns once woken. */
inline futex_wait(w, me, expected) {
    atomic {
        if
        :: word[w] == (expected) -> asleep[me] = true
        :: else -> skip
        fi
    }
    !asleep[me]
}

/* FUTEX_WAKE of every sleeper; one on another word wakes, rereads its own
 * and sleeps again, as a spurious wake-up would. */
inline futex_wake() {
    atomic {
        i = 0;
        do
        :: i < THREADS -> asleep[i] = false; i++
        :: else -> break
        od
    }
}

/* sleep_while: sleeps until the value is no longer `seen`, leaving the word
 * as it last read it in `now` (`seen` must be another variable). The
 * compare_exchange_weak may fail even where the word holds `now`. */
inline sleep_while(w, me, seen) {
    now = word[w];
    do
    :: (now & VALUE) != (seen) -> break
    :: else ->
        if
        :: (now & SLEEPING) != 0 -> futex_wait(w, me, seen | SLEEPING)
        :: else ->
            atomic {
                if
                :: word[w] == now -> word[w] = now | SLEEPING; set = true
                :: true -> set = false
                fi
            }
            if
            :: set -> futex_wait(w, me, seen | SLEEPING)
            :: else -> skip
            fi
        fi;
        now = word[w]
    od
}

inline store_and_wake(w, to) {
#ifdef LOST_WAKE
    before = word[w];
    word[w] = (to);
#else
    atomic { before = word[w]; word[w] = (to) }  /* the exchange */
#endif
    if
    :: (before & SLEEPING) != 0 -> futex_wake()
    :: else -> skip
    fi
}

inline add_and_wake(w, by) {
#ifdef LOST_WAKE
    before = word[w];
    word[w] = (before & VALUE) + (by);
#else
    atomic { before = word[w]; word[w] = word[w] + (by) }  /* fetch_add */
#endif
    if
    :: (before & SLEEPING) != 0 ->
        word[w] = word[w] & VALUE;  /* fetch_and */
        futex_wake()
    :: else -> skip
    fi
}

/* Word 0: a gate, opened once. */
proctype gate_waiter(byte me) {
    byte now; bool set; byte i;
    sleep_while(0, me, 0);
    assert((word[0] & VALUE) == 1)
}

proctype gate_opener() {
    byte before; byte i;
    store_and_wake(0, 1)
}

/* Word 1: writers in turns, each waiting until the count is its own. */
proctype turn_writer(byte me; byte turn) {
    byte now; bool set; byte i; byte before; byte seen;
    seen = word[1] & VALUE;
    do
    :: seen == turn -> break
    :: else -> sleep_while(1, me, seen); seen = now & VALUE
    od;
    add_and_wake(1, 1)
}

/* Word 2: a reader that sleeps until each of two adders has added. */
proctype news_reader(byte me) {
    byte now; bool set; byte i; byte seen;
    seen = word[2] & VALUE;
    do
    :: seen == 2 -> break
    :: else -> sleep_while(2, me, seen); seen = now & VALUE
    od
}

proctype news_adder() {
    byte before; byte i;
    add_and_wake(2, 1)
}

init {
    atomic {
#if defined(GATE)
        run gate_waiter(0); run gate_waiter(1); run gate_opener()
#elif defined(TURNS)
        run turn_writer(0, 0); run turn_writer(1, 1); run turn_writer(2, 2)
#else
        run news_reader(0); run news_adder(); run news_adder()
#endif
    }
}
