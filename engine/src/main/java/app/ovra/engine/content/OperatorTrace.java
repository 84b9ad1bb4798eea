package app.ovra.engine.content;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * What a content pass saw of a page's top-level operators, kept so that the page's untagged runs can be worked
 * out again after marked content has been added around some of its operators, without reading the content a
 * second time: per operator its name, what it painted and the path bookkeeping it caused, in order.
 *
 * <p>{@link #runsAfterMarking} replays the pass's run bookkeeping ({@link RunTracker}) over the operators as they
 * stand once marked-content sequences carrying an MCID enclose some of them. That gives the runs a new pass over
 * the marked content would find, by the operator indices of the unmarked content.
 */
public final class OperatorTrace {
    private static final byte UNTAGGED = 1;
    private static final byte COVERED = 2;
    private static final byte BEFORE = 0;
    private static final byte PATH_PAINTED = 1;
    private static final byte PATH_ENDED = 2;
    private static final byte AFTER = 3;
    private static final PaintKind[] KINDS = PaintKind.values();

    private String[] names = new String[64];
    private byte[] paints = new byte[64];
    /** Per operator: its kind's ordinal + 1, 0 when it painted nothing. */
    private byte[] kinds = new byte[64];
    private int count;
    private byte[] events = new byte[256];
    private int eventCount;

    /** A run of unmarked operators to wrap, by operator index (inclusive). */
    public record Span(int firstOperator, int lastOperator) {}

    /** Number of top-level operators seen. */
    public int size() {
        return count;
    }

    /** The name of top-level operator {@code i}. */
    public String name(int i) {
        return names[i];
    }

    void before(TopOperator op) {
        event(BEFORE);
    }

    void pathPainted() {
        event(PATH_PAINTED);
    }

    void pathEnded() {
        event(PATH_ENDED);
    }

    void after(TopOperator op) {
        if (count == names.length) {
            names = Arrays.copyOf(names, count * 2);
            paints = Arrays.copyOf(paints, count * 2);
            kinds = Arrays.copyOf(kinds, count * 2);
        }
        names[count] = op.name;
        paints[count] = (byte) ((op.paintsUntagged ? UNTAGGED : 0) | (op.paintsCovered ? COVERED : 0));
        kinds[count] = (byte) (op.kind == null ? 0 : op.kind.ordinal() + 1);
        count++;
        event(AFTER);
    }

    private void event(byte e) {
        if (eventCount == events.length) {
            events = Arrays.copyOf(events, eventCount * 2);
        }
        events[eventCount++] = e;
    }

    /**
     * The untagged runs once marked content with an MCID encloses the operators flagged in {@code marked}:
     * {@code opensBefore[i]} sequences begin just before operator {@code i}, {@code closesAfter[i]} end just after
     * it (ends before beginnings where both fall between two operators). Null when a run would begin or end at
     * an added operator, which the added sequences never cause.
     */
    public List<Span> runsAfterMarking(boolean[] marked, int[] opensBefore, int[] closesAfter) {
        RunTracker runs = new RunTracker();
        TopOperator top = new TopOperator();
        int[] original = new int[count + sum(opensBefore) + sum(closesAfter)];
        int next = 0;
        int op = 0;
        boolean started = false;
        for (int e = 0; e < eventCount; e++) {
            if (!started) {
                for (int k = 0; k < opensBefore[op]; k++) {
                    original[next] = -1;
                    top.start("BDC", next++, 0, 0);
                    runs.afterOperator(top);
                }
                top.start(names[op], next, 0, 0);
                original[next++] = op;
                started = true;
            }
            switch (events[e]) {
                case BEFORE -> runs.beforeOperator(top);
                case PATH_PAINTED -> runs.pathPainted();
                case PATH_ENDED -> runs.pathEnded();
                default -> {
                    boolean untagged = (paints[op] & UNTAGGED) != 0;
                    boolean covered = (paints[op] & COVERED) != 0;
                    top.paintsUntagged = untagged && !marked[op];
                    top.paintsCovered = covered || (untagged && marked[op]);
                    top.kind = kinds[op] == 0 ? null : KINDS[kinds[op] - 1];
                    runs.afterOperator(top);
                    for (int k = 0; k < closesAfter[op]; k++) {
                        original[next] = -1;
                        top.start("EMC", next++, 0, 0);
                        runs.afterOperator(top);
                    }
                    op++;
                    started = false;
                }
            }
        }
        runs.finish();
        List<Span> out = new ArrayList<>();
        for (UntaggedRun r : runs.runs()) {
            int first = original[r.firstOperator()];
            int last = original[r.lastOperator()];
            if (first < 0 || last < 0) {
                return null;
            }
            out.add(new Span(first, last));
        }
        return out;
    }

    private static int sum(int[] a) {
        int s = 0;
        for (int v : a) {
            s += v;
        }
        return s;
    }
}
