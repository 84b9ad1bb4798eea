package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.content.Box;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

class ReadingOrderTest {
    /** A named box: x0, top, x1 (lines are 10 high). */
    record U(String name, Box box) {}

    private static U line(String name, double x0, double top, double x1) {
        return new U(name, new Box(x0, top - 10, x1, top));
    }

    record Case(String title, boolean columns, List<U> units, String expected) {
        @Override
        public String toString() {
            return title;
        }
    }

    static List<Case> cases() {
        List<Case> out = new ArrayList<>();
        // Two columns whose lines sit on the same rows, under a heading that spans both.
        List<U> twoCols = List.of(
                line("H", 72, 700, 540),
                line("L1", 72, 680, 296), line("R1", 316, 680, 540),
                line("L2", 72, 666, 296), line("R2", 316, 666, 540),
                line("L3", 72, 652, 200), line("R3", 316, 652, 540),
                line("F", 72, 630, 540));
        out.add(new Case("columns under a spanning heading, then a spanning paragraph", true, twoCols,
                "H L1 L2 L3 R1 R2 R3 F"));
        out.add(new Case("the same page read in rows", false, twoCols, "H L1 R1 L2 R2 L3 R3 F"));
        // A short heading and paragraph to the left of a centred caption are not two columns.
        out.add(new Case("caption below a figure, heading and paragraph below it", true, List.of(
                new U("Fig", new Box(196, 400, 416, 530)),
                line("Cap", 250, 395, 360),
                line("H3", 72, 370, 130),
                line("P", 72, 350, 200)), "Fig Cap H3 P"));
        // The last short line of a full-width paragraph above two columns is read before both columns.
        out.add(new Case("short last line before columns", true, List.of(
                line("P1", 72, 720, 540), line("P2", 72, 706, 150),
                line("L1", 72, 680, 296), line("R1", 316, 680, 540),
                line("L2", 72, 666, 296), line("R2", 316, 666, 540)), "P1 P2 L1 L2 R1 R2"));
        // Tightly set lines overlap by their ascenders and still read column by column.
        out.add(new Case("tight leading in two columns", true, List.of(
                new U("L1", new Box(72, 688, 296, 700)), new U("R1", new Box(316, 688, 540, 700)),
                new U("L2", new Box(72, 677, 296, 690)), new U("R2", new Box(316, 677, 540, 690))), "L1 L2 R1 R2"));
        out.add(new Case("words of one row left to right", true, List.of(
                line("b", 200, 700, 260), line("a", 72, 700, 190)), "a b"));
        out.add(new Case("nothing", true, List.of(), ""));
        return out;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void readsInColumnOrder(Case c) {
        List<U> ordered = ReadingOrder.order(c.units(), U::box, c.columns(), 9);
        assertEquals(c.expected(), String.join(" ", ordered.stream().map(U::name).toList()));
    }
}
