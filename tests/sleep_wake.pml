/* A model of the sleeping and waking protocol of src/sieve/sleep_wake.cpp,
 * for Spin: every interleaving of its steps, each atomic step of the code one
 * step here, and the kernel's futex as FUTEX_WAIT and FUTEX_WAKE promise it.
 * A thread left asleep once every other has ended is a lost wake-up, which
 * Spin reports as an invalid end state. The model is sequentially consistent:
 * the memory orders are left to ThreadSanitizer and the unit test.
 *
 * Four uses, as the program makes them, each a model of its own (-DGATE,
 * -DLISTING, -DLENDING, or neither), on a word of its own: a store that opens
 * a gate two threads sleep at (the pass's `open`); the listing's writers,
 * each of which writes its own stretch once it is due and each after it that
 * is ready, whoever's it is, a stretch's text taken by one exchange
 * (`written` and the texts); a gate that a steady writer opens and shuts as
 * it takes stretches, which a lent writer sleeps at between the stretches it
 * takes, and which the calling thread opens for good once the steady writer
 * is joined (`lending`); and a reader that sleeps until news comes from two
 * adders (the pass's `news`).
 *
 * spin -a [-DGATE | -DLISTING | -DLENDING] [-DLOST_WAKE | -DTWO_STEP_TAKE] sleep_wake.pml && cc -o pan pan.c && ./pan
 * LOST_WAKE builds store_and_wake and add_and_wake as a load of the bit and
 * then a store, which loses a wake-up: each check must fail then; and
 * TWO_STEP_TAKE has the writers take a stretch's text by a look and then a
 * store, which lets two write the same stretch: LISTING must fail then. */

#define SLEEPING 128
#define VALUE 127
#define WORDS 4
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

/* Word 1: the listing's writers. STRETCHES stretches, taken in turn from
 * `next`, each kept in texts[s % WRITERS] as READY(s), then TAKEN(s) by the
 * one writer that writes it; `written` is word 1. */
#define WRITERS 2
#define STRETCHES 3
#define READY(s) (4 * (s) + 1)
#define TAKEN(s) (4 * (s) + 2)
byte next;
byte texts[WRITERS];
byte writes[STRETCHES];

/* write_while_ready: from the due stretch on, each that is ready. */
inline write_while_ready(first) {
    due = first;
    do
    :: due >= STRETCHES -> break
    :: else ->
#ifdef TWO_STEP_TAKE
        set = texts[due % WRITERS] == READY(due);
        if :: set -> texts[due % WRITERS] = TAKEN(due) :: else -> skip fi;
#else
        atomic {  /* the exchange */
            if
            :: texts[due % WRITERS] == READY(due) -> texts[due % WRITERS] = TAKEN(due); set = true
            :: else -> set = false
            fi
        };
#endif
        if
        :: !set -> break
        :: else ->
            /* Out in order, and once each. */
            assert((word[1] & VALUE) == due && writes[due] == 0);
            writes[due]++;
            add_and_wake(1, 1);
            due++
        fi
    od
}

proctype listing_writer(byte me) {
    byte now; bool set; byte i; byte before; byte seen; byte stretch; byte due;
    do
    :: atomic { stretch = next; next++ };
        if
        :: stretch >= STRETCHES -> break
        :: else -> skip
        fi;
        /* format_and_write, the text formatted */
        texts[stretch % WRITERS] = READY(stretch);
        /* wait_until_written */
        seen = word[1] & VALUE;
        do
        :: seen > stretch -> break
        :: seen == stretch ->
            write_while_ready(stretch);
            if
            :: (word[1] & VALUE) == stretch -> sleep_while(1, me, stretch)
            :: else -> skip
            fi;
            seen = word[1] & VALUE
        :: seen < stretch -> sleep_while(1, me, seen); seen = now & VALUE
        od
    od
}

/* Word 3: the lending, NOT_LENT (0), LENT (1) or FINISHED (2). The steady
 * writer stores either after each stretch it takes; the lent writer takes a
 * stretch each time it finds the word not NOT_LENT; both leave once every
 * stretch is taken, and the calling thread stores FINISHED once the steady
 * writer is joined. */
#define LENDING_STRETCHES 3
byte lending_next;
bool steady_joined;

proctype steady_lender() {
    byte before; byte i; byte stretch;
    do
    :: atomic { stretch = lending_next; lending_next++ };
        if
        :: stretch >= LENDING_STRETCHES -> break
        :: else -> skip
        fi;
        if
        :: store_and_wake(3, 0)
        :: store_and_wake(3, 1)
        fi
    od;
    steady_joined = true
}

proctype lent_writer(byte me) {
    byte now; bool set; byte i; byte stretch;
    do
    :: sleep_while(3, me, 0);
        atomic { stretch = lending_next; lending_next++ };
        if
        :: stretch >= LENDING_STRETCHES -> break
        :: else -> skip
        fi
    od
}

proctype lending_finisher() {
    byte before; byte i;
    steady_joined;
    store_and_wake(3, 2)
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
#if defined(GATE)
    atomic { run gate_waiter(0); run gate_waiter(1); run gate_opener() }
#elif defined(LENDING)
    atomic { run steady_lender(); run lent_writer(0); run lending_finisher() }
#elif defined(LISTING)
    atomic { run listing_writer(0); run listing_writer(1) };
    /* Once both writers have ended, every stretch is out, once each. */
    _nr_pr == 1;
    assert((word[1] & VALUE) == STRETCHES && writes[0] + writes[1] + writes[2] == STRETCHES)
#else
    atomic { run news_reader(0); run news_adder(); run news_adder() }
#endif
}
