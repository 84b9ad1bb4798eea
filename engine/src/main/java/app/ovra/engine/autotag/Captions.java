package app.ovra.engine.autotag;

import app.ovra.engine.autotag.Layout.Entry;
import app.ovra.engine.autotag.Layout.FigureUnit;
import app.ovra.engine.autotag.Layout.TableUnit;
import app.ovra.engine.autotag.Layout.Unit;
import app.ovra.engine.content.Box;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;

/** The captions of a page's figures and tables. */
final class Captions {

    private Captions() {}

    /** Captions: a caption-like block right before or after a figure or table becomes its caption. */
    static Map<Unit, Blocks.Block> find(List<Entry> seq, double bodySize) {
        Map<Unit, Blocks.Block> captionOf = new IdentityHashMap<>();
        for (int i = 0; i < seq.size(); i++) {
            Entry o = seq.get(i);
            if (!(o instanceof FigureUnit) && !(o instanceof TableUnit)) {
                continue;
            }
            Box box = ((Unit) o).box();
            Blocks.Block after = i + 1 < seq.size() && seq.get(i + 1) instanceof Blocks.Block b ? b : null;
            Blocks.Block before = i > 0 && seq.get(i - 1) instanceof Blocks.Block b ? b : null;
            Blocks.Block pick = null;
            if (after != null && captionNear(after, box, bodySize) && after.role != Blocks.Role.CAPTION) {
                pick = after;
            } else if (before != null && captionNear(before, box, bodySize) && before.role != Blocks.Role.CAPTION) {
                pick = before;
            }
            if (pick != null) {
                pick.role = Blocks.Role.CAPTION;
                captionOf.put((Unit) o, pick);
            }
        }
        return captionOf;
    }

    private static boolean captionNear(Blocks.Block b, Box box, double bodySize) {
        Box bb = Box.union(b.first().box, b.last().box);
        for (Line l : b.lines) {
            bb = Box.union(bb, l.box);
        }
        double gap = Math.max(bb.y0() - box.y1(), box.y0() - bb.y1());
        boolean overlapsX = bb.x0() < box.x1() && bb.x1() > box.x0();
        return overlapsX && gap < 3 * Math.max(bodySize, b.size()) && b.lines.size() <= 4
                && Blocks.isCaptionText(b.text());
    }
}
