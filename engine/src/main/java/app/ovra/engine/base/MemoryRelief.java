package app.ovra.engine.base;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;

/**
 * What can be dropped when the heap runs out: caches register here, and the worker calls {@link #relieve} after a
 * request ends in an {@link OutOfMemoryError}, so the next request starts with their memory free again.
 */
public final class MemoryRelief {
    /** Something that can free memory it holds for speed only. */
    @FunctionalInterface
    public interface Droppable {
        void drop();
    }

    private static final List<WeakReference<Droppable>> REGISTERED = new ArrayList<>();

    private MemoryRelief() {}

    /** Registers {@code d}; it is held weakly, so registering never keeps a cache alive. */
    public static synchronized void register(Droppable d) {
        REGISTERED.removeIf(r -> r.get() == null);
        REGISTERED.add(new WeakReference<>(d));
    }

    /** Drops everything registered. Allocates nothing, so it can run while the heap is exhausted. */
    public static synchronized void relieve() {
        for (int i = 0; i < REGISTERED.size(); i++) {
            Droppable d = REGISTERED.get(i).get();
            if (d != null) {
                try {
                    d.drop();
                } catch (RuntimeException | OutOfMemoryError e) {
                    // Keep going: the other caches can still be dropped.
                }
            }
        }
    }
}
