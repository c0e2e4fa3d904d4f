package zelvantrix.molbasics.nativeinterfaces;

/** Native methods of the molecule-perception library px_zadezora. */
public class PXInterface {
    static {
        System.loadLibrary("px_zadezora");
    }

    public static native String getBuildInfo();
    public static native String smiles2Uniquecode(String smiles);
    public static native String smiles2Strezchir(String smiles);
    public static native String smiles2Usmiles(String smiles);
    public static native String smiles2Check(String smiles);
    public static native String smiles2Descriptors(String smiles);
    public static native String smiles2Sumform(String smiles);
    public static native String smiles2Wcharge(String smiles);
    public static native String mol2Uniquecode(String file);
    public static native String mol2Strezchir(String file);
    public static native String mol2Usmiles(String file);
    public static native String mol2SDF(String file);
    public static native String mol2Geocheck(String file);
    public static native String mol2Weps(String file);
    public static native String mol2Descriptors(String file);
    public static native String mol2Sumform(String file);
    public static native String mol2Wcharge(String file);
}
