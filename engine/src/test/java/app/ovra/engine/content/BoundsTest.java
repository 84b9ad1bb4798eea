package app.ovra.engine.content;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;

class BoundsTest {
    /** Growing in place gives the very coordinates of a chain of unions, signed zeros included. */
    @Test
    void matchesAChainOfUnions() {
        List<List<Box>> chains = List.of(
                Arrays.asList((Box) null),
                Arrays.asList(null, new Box(1, 2, 3, 4), null),
                List.of(new Box(0.0, 0.0, 0.0, 0.0), new Box(-0.0, -0.0, -0.0, -0.0)),
                List.of(new Box(-0.0, -0.0, -0.0, -0.0), new Box(0.0, 0.0, 0.0, 0.0)),
                List.of(new Box(5, 5, 6, 6), new Box(-1, 7, 2, 9), new Box(0, -3, 10, 0)));
        for (List<Box> chain : chains) {
            Box union = null;
            Bounds bounds = new Bounds();
            for (Box b : chain) {
                union = Box.union(union, b);
                bounds.include(b);
            }
            assertEquals(union, bounds.box(), chain.toString());
        }
    }

    @Test
    void pointsThatAreNotFiniteAddNothingAndClearEmpties() {
        Bounds b = new Bounds();
        b.includePoint(Double.NaN, 1);
        b.includePoint(1, Double.POSITIVE_INFINITY);
        assertNull(b.box());
        b.includePoint(3, -2);
        b.includePoint(1, 4);
        assertEquals(new Box(1, -2, 3, 4), b.box());
        b.clear();
        assertNull(b.box());
    }
}
